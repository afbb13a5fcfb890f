// Reserve photos: decoded with their orientation applied, then compressed to JPEG in up to seven attempts
// until one is at most 266,240 bytes; the smallest result is kept, and refused above 593,920 bytes.

export const MAX_PHOTOS = 3;
export const TARGET_BYTES = 266_240;
export const HARD_LIMIT_BYTES = 593_920;

/** The longest side and the quality of each attempt (1-based). */
export function attempt_plan(attempt: number, previousSide: number): { side: number; quality: number } {
  const quality = [0.85, 0.8, 0.76][attempt - 1] ?? 0.72;
  const side = attempt <= 3 ? 2048 : Math.round(previousSide * 0.8);
  return { side, quality };
}

/** Runs the attempts with an encoder; the smallest result, or null when it stays over the hard limit. */
export async function compress_with(encode: (side: number, quality: number) => Promise<Uint8Array>): Promise<Uint8Array | null> {
  let best: Uint8Array | null = null;
  let side = 2048;
  for (let attempt = 1; attempt <= 7; attempt++) {
    const plan = attempt_plan(attempt, side);
    side = plan.side;
    const bytes = await encode(side, plan.quality);
    if (!best || bytes.length < best.length) best = bytes;
    if (bytes.length <= TARGET_BYTES) break;
  }
  return best && best.length <= HARD_LIMIT_BYTES ? best : null;
}

function is_heic(file: File): boolean {
  return /\.(heic|heif)$/i.test(file.name) || /hei[cf]/i.test(file.type);
}

/** The picture as a JPEG ready for `cahier_vt_photo_add`; rejects with the user's sentence. */
export async function compress_photo(file: File): Promise<Uint8Array> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
  } catch {
    throw {
      message: is_heic(file)
        ? `« ${file.name} » (HEIC) ne peut pas être lu sur ce poste. Sur iPhone : Réglages › Appareil photo › Formats › « Le plus compatible », ou partagez la photo en JPG.`
        : `« ${file.name} » n’est pas une image lisible (JPG, PNG ou HEIC attendus).`,
    };
  }
  const encode = async (side: number, quality: number) => {
    const scale = Math.min(1, side / Math.max(bitmap.width, bitmap.height));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    canvas.getContext('2d')!.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
    if (!blob) throw { message: `« ${file.name} » n’est pas une image lisible (JPG, PNG ou HEIC attendus).` };
    return new Uint8Array(await blob.arrayBuffer());
  };
  const result = await compress_with(encode);
  bitmap.close();
  if (!result) throw { message: `« ${file.name} » reste trop lourde après compression.` };
  return result;
}
