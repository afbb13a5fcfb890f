// The account photo's rules that need no browser: which chosen files are refused and why, the crop square of
// an image and its settings after a drag, and the stored settings read back.
import { test, expect } from '@playwright/test';
import { crop_square, dragged, file_problem, position_text, valid_settings } from '../../../web/src/session/photo';

test('a chosen file: over 8 Mo, HEIC by extension or type, another format, or an accepted image', () => {
  const over = 'Cette photo dépasse 8 Mo (8,5 Mo). Exportez une version plus légère.';
  const heic = /^Cette photo est au format HEIC\/HEIF\./;
  const format = 'Ce format n’est pas pris en charge. Choisissez un fichier JPG, PNG ou WebP.';
  const cases: [string, string, number, string | RegExp | null][] = [
    ['moi.jpg', 'image/jpeg', 8_388_608, null],
    ['moi.jpg', 'image/jpeg', 8_388_609, 'Cette photo dépasse 8 Mo (8,0 Mo). Exportez une version plus légère.'],
    ['moi.png', 'image/png', 8_912_896, over],
    ['moi.HEIC', '', 1000, heic],
    ['moi.jpg', 'image/heif', 1000, heic],
    ['moi.webp', 'image/webp', 1000, null],
    ['moi.gif', 'image/gif', 1000, format],
    ['moi.jpeg', '', 1000, null],
    ['moi', '', 1000, format],
    ['moi.png', 'application/octet-stream', 1000, format],
  ];
  for (const [name, type, size, want] of cases) {
    const got = file_problem({ name, type, size });
    if (want instanceof RegExp) expect(got, name).toMatch(want);
    else expect(got, `${name} ${type} ${size}`).toBe(want);
  }
});

test('the crop square, the drag that moves it within the image, and stored settings', () => {
  expect(crop_square(1600, 900, { zoom: 1, x: 0, y: 0 })).toEqual({ side: 900, left: 350, top: 0 });
  expect(crop_square(1600, 900, { zoom: 2, x: -1, y: 1 })).toEqual({ side: 450, left: 0, top: 450 });
  expect(crop_square(1600, 900, { zoom: 2, x: 1, y: -1 })).toEqual({ side: 450, left: 1150, top: 0 });
  // Dragging right by 35 displayed pixels at scale 0.2 moves x by −2 × 35 / (700 × 0.2) = −0.5.
  const s = dragged({ zoom: 1, x: 0, y: 0 }, 1600, 900, 35, 10, 0.2);
  expect(s.x).toBeCloseTo(-0.5);
  expect(s.y).toBe(0); // no vertical room at zoom 1 in a landscape image
  expect(dragged({ zoom: 1, x: -0.9, y: 0 }, 1600, 900, 1000, 0, 0.2).x).toBe(-1);
  expect(dragged({ zoom: 2, x: 0, y: 0.95 }, 1600, 900, 0, -1000, 0.2).y).toBe(1);
  expect(valid_settings({ zoom: 2.5, x: -1, y: 1 })).toEqual({ zoom: 2.5, x: -1, y: 1 });
  for (const bad of [{ zoom: 0.5, x: 0, y: 0 }, { zoom: 2, x: 1.2, y: 0 }, { zoom: 2, x: 0, y: Number.NaN }, null, 'x']) {
    expect(valid_settings(bad)).toBeNull();
  }
  expect([0, 0.001, 0.25, -1].map(position_text)).toEqual(['Centré', 'Centré', '25 %', '-100 %']);
});
