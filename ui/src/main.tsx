import { render } from "preact";

import { App } from "./components/App";
import { installGlyphStyles } from "./components/Glyphs";
import { StoreContext } from "./components/StoreContext";
import { windowBridge } from "./lib/bridge";
import { createStore } from "./models/store";
import "./styles.css";

const root = document.getElementById("app");
if (!root) throw new Error("missing #app root element");
installGlyphStyles();
const store = createStore(windowBridge());
render(
  <StoreContext.Provider value={store}>
    <App />
  </StoreContext.Provider>,
  root,
);
void store.actions.start();
