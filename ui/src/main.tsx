import { render } from "preact";

import { App } from "./components/App";
import { AppContext } from "./components/AppContext";
import { installGlyphStyles } from "./components/Glyphs";
import { runBench } from "./benchRun";
import { countLiveHandles } from "./benchSession";
import { benching, benchMark } from "./lib/bench";
import { windowCommandClient } from "./lib/commandClient";
import { AppModel } from "./models/appModel";
import "./styles.css";

benchMark("script");
const root = document.getElementById("app");
if (!root) throw new Error("missing #app root element");
installGlyphStyles();
if (benching()) countLiveHandles();
const app = new AppModel(windowCommandClient());
void app.start();
// The first frame waits for the stored view (read from memory, so a few milliseconds) instead of
// drawing the defaults and then the restored view: its first page is then asked for before that
// frame is laid out, and the native side answers while the page lays it out. A native side that does
// not answer soon does not hold the frame back.
const firstFrameWait = 250;
void Promise.race([app.whenRestored(), new Promise((resolve) => setTimeout(resolve, firstFrameWait))]).then(() => {
  render(
    <AppContext.Provider value={app}>
      <App />
    </AppContext.Provider>,
    root,
  );
  if (benching()) void runBench(app);
});
