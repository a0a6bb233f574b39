import { render } from "preact";

import { App } from "./components/App";
import { AppContext } from "./components/AppContext";
import { installGlyphStyles } from "./components/Glyphs";
import { runBench } from "./benchRun";
import { benching, benchMark } from "./lib/bench";
import { windowBridge } from "./lib/bridge";
import { AppModel } from "./models/appModel";
import "./styles.css";

benchMark("script");
const root = document.getElementById("app");
if (!root) throw new Error("missing #app root element");
installGlyphStyles();
const app = new AppModel(windowBridge());
// The first requests go out before the first layout, so the native side answers while the page draws its frame.
const started = app.start();
render(
  <AppContext.Provider value={app}>
    <App />
  </AppContext.Provider>,
  root,
);
void started;
if (benching()) void runBench(app);
