/** The page's views: the server browser, the saved lists and the settings. */
import type { PageView } from "../lib/types";

export type View = PageView;
