import { StarGlyph } from "./Glyphs";
import { useApp } from "./AppContext";

/** A row's star; in the server list it is reached with the F key instead of Tab. */
export function FavoriteStar({ id, focusable = true }: { id: string; focusable?: boolean }) {
  const { saved } = useApp();
  const on = saved.favoriteSet.value.has(id);
  const label = on ? "Remove from favorites" : "Add to favorites";
  return (
    <button
      type="button"
      class={on ? "star star-on" : "star"}
      title={label}
      aria-label={label}
      aria-pressed={on}
      tabIndex={focusable ? undefined : -1}
      onClick={(e) => {
        e.stopPropagation();
        void saved.toggleFavorite(id);
      }}
    >
      <StarGlyph size={14} filled={on} />
    </button>
  );
}
