// The installation types an anomaly sheet offers: the VT book's fiche titles, from "Aménagement des locaux
// de signalisation" to the end of the list.
import { VT_FICHES } from '../cahier_vt/templates';

const from = VT_FICHES.findIndex(([, title]) => title === 'Aménagement des locaux de signalisation');
export const VT_INSTALLATION_TYPES: string[] = VT_FICHES.slice(Math.max(0, from)).map(([, title]) => title);
