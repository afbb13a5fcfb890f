/** A stored row a listing could not read (its payload cut short, empty, not JSON or of another shape): its id
 *  and the refusal that opening it answers. Listings name these beside the rows they read. */
export interface UnreadableRow {
  id: string;
  refusal: string;
}
