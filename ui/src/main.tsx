import { render } from "preact";

import { App } from "./components/App";
import { AppContext } from "./components/AppContext";
import { installGlyphStyles } from "./components/Glyphs";
import { runBench } from "./benchRun";
import { benching } from "./lib/bench";
import { windowBridge } from "./lib/bridge";
import { AppModel } from "./models/appModel";
import "./styles.css";

const root = document.getElementById("app");
if (!root) throw new Error("missing #app root element");
installGlyphStyles();
const app = new AppModel(windowBridge());
render(
  <AppContext.Provider value={app}>
    <App />
  </AppContext.Provider>,
  root,
);
void app.start();
if (benching()) void runBench(app);
