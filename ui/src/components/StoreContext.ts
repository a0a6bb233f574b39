import { createContext } from "preact";
import { useContext } from "preact/hooks";

import type { Store } from "../models/store";

export const StoreContext = createContext<Store | null>(null);

export function useStore(): Store {
  const store = useContext(StoreContext);
  if (!store) throw new Error("no store provided");
  return store;
}
