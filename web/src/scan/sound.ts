// The scan sound: an audio context prepared when a scanner opens (a user gesture), the page's own
// "/audio/scan-bip.wav" fetched and decoded once, played for each accepted reading. Failures stay silent.
let context: AudioContext | null = null;
let buffer: Promise<AudioBuffer | null> | null = null;

export function prepare_scan_sound(): void {
  try {
    context ??= new AudioContext();
    void context.resume().catch(() => undefined);
    buffer ??= fetch('/audio/scan-bip.wav')
      .then((r) => r.arrayBuffer())
      .then((data) => context!.decodeAudioData(data))
      .catch(() => null);
  } catch {
    context = null;
  }
}

export async function play_scan_sound(): Promise<boolean> {
  try {
    const ctx = context;
    const sound = await buffer;
    if (!ctx || !sound || ctx.state !== 'running') return false;
    const node = ctx.createBufferSource();
    node.buffer = sound;
    node.connect(ctx.destination);
    node.start();
    return true;
  } catch {
    return false;
  }
}

export function close_scan_sound(): void {
  const ctx = context;
  context = null;
  buffer = null;
  void ctx?.close().catch(() => undefined);
}
