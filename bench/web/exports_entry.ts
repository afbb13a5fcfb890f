// The page modules the export benchmark drives, gathered in one bundle loaded by a blank page.
export { pdf_of_sheets } from '../../web/src/maintenance/pdf';
export { exportMaintenanceXlsx } from '../../web/src/maintenance/xlsx';
export { cells_of, differing_parts, write_cells } from './direct_xlsx';
