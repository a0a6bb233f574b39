import { StarGlyph } from "./Glyphs";
import { useStore } from "./StoreContext";

export function FavoriteStar({ id }: { id: string }) {
  const { state, actions } = useStore();
  const on = state.favoriteSet.value.has(id);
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
        void actions.toggleFavorite(id);
      }}
    >
      <StarGlyph size={14} filled={on} />
    </button>
  );
}
