/** Our own line drawings, 16 × 16 units, drawn in the current colour. */

type GlyphProps = { size?: number; class?: string };

/*
 * The glyphs of the table rows (marks, platforms, the favourite star) appear hundreds of times,
 * so they are drawn as CSS masks over the current colour: one element each, and a picture the
 * engine rasterises once, where inline SVG costs a layout and a paint per copy. The drawings are
 * here, once; installGlyphStyles turns them into the style rules.
 */
const S = 'fill="none" stroke="#000"';
const MASKS = {
  official:
    `<path ${S} stroke-width="1.2" d="M8 1.2 9.8 2.6 12 2.4 12.6 4.6 14.6 5.7 13.9 7.9 14.6 10.1 12.6 11.2 12 13.4 9.8 13.2 8 14.6 6.2 13.2 4 13.4 3.4 11.2 1.4 10.1 2.1 7.9 1.4 5.7 3.4 4.6 4 2.4 6.2 2.6Z"/>` +
    `<path ${S} stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" d="M5.3 8.1 7.2 10 10.8 6.2"/>`,
  padlock: `<rect x="3" y="7" width="10" height="7.5" rx="1.2"/><path ${S} stroke-width="1.5" d="M5.2 7V5a2.8 2.8 0 0 1 5.6 0v2"/>`,
  shield:
    `<path ${S} stroke-width="1.3" stroke-linejoin="round" d="M8 1.5 13.5 3.6V8c0 3.2-2.3 5.4-5.5 6.5C4.8 13.4 2.5 11.2 2.5 8V3.6Z"/>` +
    `<path ${S} stroke-width="1.1" d="M8 4v8"/>`,
  // A disc with a bar cut out of it.
  offline: `<path fill-rule="evenodd" d="M8 1.5a6.5 6.5 0 1 0 0 13 6.5 6.5 0 1 0 0-13ZM4.2 7h7.6v2H4.2Z"/>`,
  "star-outline": `<path ${S} stroke-width="1.2" stroke-linejoin="round" d="M8 1.6 9.9 5.6 14.3 6.1 11 9.1 11.9 13.5 8 11.3 4.1 13.5 5 9.1 1.7 6.1 6.1 5.6Z"/>`,
  "star-filled": `<path stroke="#000" stroke-width="1.2" stroke-linejoin="round" d="M8 1.6 9.9 5.6 14.3 6.1 11 9.1 11.9 13.5 8 11.3 4.1 13.5 5 9.1 1.7 6.1 6.1 5.6Z"/>`,
  pc: `<rect ${S} x="1.8" y="2.5" width="12.4" height="8.3" rx="1" stroke-width="1.3"/><path ${S} stroke-width="1.3" stroke-linecap="round" d="M6 13.6h4M8 10.8v2.8"/>`,
  xbox:
    `<circle ${S} cx="8" cy="8" r="6.4" stroke-width="1.3"/>` +
    `<path ${S} stroke-width="1.3" stroke-linecap="round" d="M4.4 4.2C6.5 5.6 9.5 9 11.3 12.2M11.6 4.2C9.5 5.6 6.5 9 4.7 12.2"/>`,
  playstation:
    `<path d="M6.4 2.2v11.4l2.4.8V4.9c0-.6.6-.8 1-.3.5.6.4 2-.3 2.6 1.5.5 2.9-.2 2.9-2.1 0-2-1.4-2.7-3.1-3.2Z"/>` +
    `<path ${S} stroke-width="1.1" d="M5.5 10.3 2.2 11.4c-.8.3-.7.9.2 1.1 1 .3 2 .3 3.1-.1M9.8 12.4l3.4-1.2c.8-.3.7-.9-.2-1.1-1-.3-2.2-.2-3.2.2"/>`,
} as const;

type MaskName = keyof typeof MASKS;

/** The style rules of the masked glyphs; added once, before the first drawing. */
export function glyphStyleRules(): string {
  return Object.entries(MASKS)
    .map(([name, body]) => {
      const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">${body}</svg>`;
      return `.glyph-${name}{--glyph:url("data:image/svg+xml,${encodeURIComponent(svg)}")}`;
    })
    .join("\n");
}

export function installGlyphStyles(doc: Document = document): void {
  const style = doc.createElement("style");
  style.textContent = glyphStyleRules();
  doc.head.append(style);
}

function Masked({ name, size, class: extra }: GlyphProps & { name: MaskName }) {
  const px = size ?? 12;
  return <i class={`glyph glyph-${name}${extra ? ` ${extra}` : ""}`} style={{ width: px, height: px }} aria-hidden="true" />;
}

export const OfficialGlyph = (p: GlyphProps) => <Masked {...p} name="official" />;
export const PadlockGlyph = (p: GlyphProps) => <Masked {...p} name="padlock" />;
export const ShieldGlyph = (p: GlyphProps) => <Masked {...p} name="shield" />;
export const OfflineGlyph = (p: GlyphProps) => <Masked {...p} name="offline" />;
export const StarGlyph = (p: GlyphProps & { filled: boolean }) => <Masked size={p.size} class={p.class} name={p.filled ? "star-filled" : "star-outline"} />;
export const PcGlyph = (p: GlyphProps) => <Masked {...p} name="pc" />;
export const XboxGlyph = (p: GlyphProps) => <Masked {...p} name="xbox" />;
export const PlayStationGlyph = (p: GlyphProps) => <Masked {...p} name="playstation" />;

export const MinimizeGlyph = () => (
  <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
    <path d="M1 5.5h8" stroke="currentColor" stroke-width="1" />
  </svg>
);

export const MaximizeGlyph = () => (
  <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
    <rect x="1.5" y="1.5" width="7" height="7" fill="none" stroke="currentColor" stroke-width="1" />
  </svg>
);

export const CloseGlyph = () => (
  <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
    <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" stroke-width="1" />
  </svg>
);

/** The application mark: a shield with the letter B. */
export const AppMark = () => (
  <svg class="app-mark" width="16" height="16" viewBox="0 0 64 64" aria-hidden="true">
    <rect x="2" y="2" width="60" height="60" rx="12" fill="#050d10" />
    <path d="M32 9 51 18v15c0 11-8 18.5-19 22.5C21 51.5 13 44 13 33V18Z" fill="none" stroke="#a4b873" stroke-width="4" stroke-linejoin="round" />
    <path d="M25 21h10c4.5 0 7 2.4 7 5.8 0 2.4-1.5 4.1-3.4 4.8 2.6.7 4.4 2.7 4.4 5.6 0 3.9-3 6.8-7.8 6.8H25Zm5 4v6h4c2.2 0 3.4-1.1 3.4-3s-1.2-3-3.4-3Zm0 10v7h4.5c2.5 0 3.8-1.3 3.8-3.5S37 35 34.5 35Z" fill="#f4f4f1" />
  </svg>
);
