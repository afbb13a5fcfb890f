// The calculators' inputs in the web view's local storage: unreadable storage gives the defaults, a write that
// fails keeps the value for this page only.

export function load_text(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function save_json(key: string, value: unknown) {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Kept for this page only.
  }
}

/** Copies a text to the clipboard; a refusal is silent. */
export async function copy_text(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
