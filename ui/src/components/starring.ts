/** Starring a server, said to a screen reader as it happens (the row's name changes silently). */
import type { SavedListsModel } from "../models/savedListsModel";
import { collapseSpaces } from "../lib/format";
import { announce } from "./Announcer";
import { t } from "../i18n/i18n";

export async function starAndSay(saved: SavedListsModel, id: string, name: string | null | undefined): Promise<void> {
  const on = await saved.toggleFavorite(id);
  if (on === null) return;
  const server = collapseSpaces(name ?? "") || t("server.unnamed");
  announce(t(on ? "favorite.said.added" : "favorite.said.removed", { name: server }));
}
