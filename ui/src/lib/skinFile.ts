// Taking in a skin file: type, contents and size checks, in this order.

export const NOT_PNG_TEXT = 'Bitte eine .png Datei wählen.';
export const UNREADABLE_TEXT = 'Konnte das PNG nicht laden.';

/** A chosen skin file that passed every check. */
export interface PendingSkin {
  dataUrl: string;
  /** the file's bytes in standard base64 */
  b64: string;
  name: string;
}

export type SkinFileResult = { ok: true; skin: PendingSkin } | { ok: false; error: string };

export function sizeError(width: number, height: number): string | null {
  if (width === 64 && (height === 64 || height === 32)) return null;
  return `Skin muss 64×64 (oder 64×32) sein, dein PNG ist ${width}×${height}.`;
}

/** The base64 payload of a data URL: the text after the first comma, or all of it. */
export function base64Payload(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

/** Decodes an image address to its pixel size; rejects when it does not decode. */
export function imageSize(src: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => reject(new Error('decode failed'));
    img.src = src;
  });
}

export async function readSkinFile(
  file: File,
  decode: (src: string) => Promise<{ width: number; height: number }> = imageSize,
): Promise<SkinFileResult> {
  if (!file.type.includes('png')) return { ok: false, error: NOT_PNG_TEXT };
  let dataUrl: string;
  let size: { width: number; height: number };
  try {
    dataUrl = await readAsDataUrl(file);
    size = await decode(dataUrl);
  } catch {
    return { ok: false, error: UNREADABLE_TEXT };
  }
  const wrong = sizeError(size.width, size.height);
  if (wrong) return { ok: false, error: wrong };
  return { ok: true, skin: { dataUrl, b64: base64Payload(dataUrl), name: file.name } };
}

/** True when a drag carries files (and not, say, selected text). */
export function carriesFiles(e: DragEvent | { dataTransfer: DataTransfer | null }): boolean {
  const types = e.dataTransfer?.types;
  return types != null && Array.from(types).includes('Files');
}
