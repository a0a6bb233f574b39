/** The page's views: the server browser, the saved lists and the settings. */
export type View = "browse" | "favorites" | "recent" | "settings";
