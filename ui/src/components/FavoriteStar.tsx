import { StarGlyph } from "./Glyphs";
import { starAndSay } from "./starring";
import { useApp } from "./AppContext";
import { t } from "../i18n/i18n";

/** A row's star; in the server list it is reached with the F key instead of Tab. */
export function FavoriteStar({ id, name, focusable = true }: { id: string; name: string; focusable?: boolean }) {
  const { saved } = useApp();
  const on = saved.favoriteSet.value.has(id);
  const label = on ? t("favorite.remove") : t("favorite.add");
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
        void starAndSay(saved, id, name);
      }}
    >
      <StarGlyph size={14} filled={on} />
    </button>
  );
}

/**
 * A row's star in the server list. It is drawn, not a control: the row is the option a screen
 * reader meets (its name says "favorite"), the F key stars the chosen row, and a click on the star
 * still stars it without choosing the row.
 */
export function RowStar({ id, name }: { id: string; name: string }) {
  const { saved } = useApp();
  const on = saved.favoriteSet.value.has(id);
  return (
    <>
      <span
      class={on ? "star star-on" : "star"}
      aria-hidden="true"
      title={on ? t("favorite.removeKey") : t("favorite.addKey")}
      onClick={(e) => {
        e.stopPropagation();
        void starAndSay(saved, id, name);
      }}
    >
      <StarGlyph size={14} filled={on} />
    </span>
    </>
  );
}
