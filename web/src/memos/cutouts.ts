// "Coupures bipolaires": the principle of the two-voltmeter check and the equipment it applies to. Where to
// connect, what to operate and what to read for each equipment follow its INS procedure and are to be completed.

export interface CutoutEquipment {
  id: string;
  label: string;
  group: string;
  procedure: string;
  section: string;
  /** "double": double-contact element; "contacts": switch contacts of a mechanism. */
  method: 'double' | 'contacts';
}

const e = (id: string, label: string, group: string, procedure: string, section: string, method: 'double' | 'contacts'): CutoutEquipment => ({
  id,
  label,
  group,
  procedure,
  section,
  method,
});

export const CUTOUT_EQUIPMENT: CutoutEquipment[] = [
  e('detecteur', 'Pédale / détecteur électromécanique', 'Voie', 'INS-316', '§ 7', 'double'),
  e('commutateur-blocage', 'Commutateur de blocage, élément à double contact', 'Poste et commandes', 'INS-315', '§ 9', 'double'),
  e('bc-pn', 'Commutateurs du boîtier de commande (PN)', 'Voie', 'INS-337', '§ 27', 'double'),
  e('cm-vcm', 'CM / VCM', 'Poste et commandes', 'INS-327', '§ 14', 'double'),
  e('bouton-commutateur', 'Bouton, commutateur', 'Poste et commandes', 'INS-329', '§ 4', 'double'),
  e('serrure', 'Serrure, transmetteur', 'Poste et commandes', 'INS-325', '§ 9', 'double'),
  e('dcv-dcr', 'Bouton DCV / DCR', 'Poste et commandes', 'INS-318', '§ 6', 'double'),
  e('annulation-transit', 'Bouton du coffret d’annulation / transit', 'Poste et commandes', 'INS-323', 'Coupure bipolaire du bouton', 'double'),
  e('aiguille', 'Mécanisme d’aiguille (commutateurs du moteur)', 'Aiguilles', 'INS-301', '§ 7', 'contacts'),
  e('paulve', 'Contrôleur Paulvé', 'Aiguilles', 'INS-302', '§ 4', 'contacts'),
  e('vcc', 'Contrôleur VCC', 'Aiguilles', 'INS-303', '§ 8', 'contacts'),
];

export const CUTOUT_GROUPS = [...new Set(CUTOUT_EQUIPMENT.map((x) => x.group))];

export const METHOD_LABELS: Record<CutoutEquipment['method'], string> = {
  double: 'Élément à double contact',
  contacts: 'Contacts du mécanisme',
};

export const CUTOUT_INTRO =
  'Vérifier en tension que les contacts d’un appareil coupent les deux polarités, et en même temps, avec deux CA 5003 S. Choisis le matériel : où brancher, quoi manœuvrer, ce que tu dois lire.';

export const PRINCIPLE = {
  setup: [
    'Deux voltmètres de même résistance interne : idéalement deux CA 5003 S sur le calibre 30 V pour un circuit 24 V.',
    'La charge reste en place et les autres points de coupure du circuit sont fermés.',
  ],
  readings: [
    'Contacts fermés : pleine tension (24 V) sur les deux voltmètres.',
    'Contacts ouverts : les voltmètres ferment le circuit et chacun lit la moitié (12 V), car U = (2 × Rv + R(relais)) × i, avec R(relais) ≈ 600 Ω négligeable devant Rv ≈ 632 kΩ.',
    'Contacts refermés : retour à 24 V sur les deux, au même instant.',
  ],
  diagnosis: [
    'V2 à pleine tension et V1 proche de 0 V : seul le pôle + est coupé.',
    'V1 à pleine tension et V2 proche de 0 V : seul le pôle − est coupé.',
    'Les deux restent à pleine tension pendant la manœuvre : rien ne coupe.',
    'Les voltmètres ne changent pas ensemble : les deux coupures ne sont pas simultanées.',
  ],
  preconditions: [
    'Points de coupure fermés.',
    'Aucun circuit dépendant sous tension.',
    'Une mesure d’isolement au préalable.',
    'Calibre du fusible et tension vérifiés avant la mise sous tension.',
    'Les mesures de sécurité réglementaires pour une installation en service.',
  ],
};

export function equipment_by_id(id: string | null | undefined): CutoutEquipment | null {
  return CUTOUT_EQUIPMENT.find((x) => x.id === id) ?? null;
}
