import { StarGlyph } from "./Glyphs";
import { useApp } from "./AppContext";

export function FavoriteStar({ id }: { id: string }) {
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
      onClick={(e) => {
        e.stopPropagation();
        void saved.toggleFavorite(id);
      }}
    >
      <StarGlyph size={14} filled={on} />
    </button>
  );
}
