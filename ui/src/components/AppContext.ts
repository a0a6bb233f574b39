import { createContext } from "preact";
import { useContext } from "preact/hooks";

import type { AppModel } from "../models/appModel";

export const AppContext = createContext<AppModel | null>(null);

export function useApp(): AppModel {
  const app = useContext(AppContext);
  if (!app) throw new Error("no app model provided");
  return app;
}
