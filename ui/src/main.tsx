import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import "./styles.css";

type ServerRow = { id: string; name: string; players: number; maxPlayers: number };
type Page = { servers: ServerRow[]; totalServers: number };

declare global {
  interface Window {
    __bkf: {
      invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
      window(action: "minimize" | "toggleMaximize" | "close" | "startDragging"): Promise<unknown>;
    };
  }
}

function App() {
  const [page, setPage] = useState<Page | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    window.__bkf
      .invoke("get_local_state")
      .then(() => window.__bkf.invoke("list_servers", { query: {} }))
      .then((p) => setPage(p as Page))
      .catch((e: unknown) => setError(typeof e === "string" ? e : JSON.stringify(e)));
  }, []);
  return (
    <main>
      <h1>Brackenfield launcher</h1>
      {error && <p class="error">{error}</p>}
      {page && <p>{page.totalServers} servers</p>}
      <ul>{page?.servers.map((s) => <li key={s.id}>{s.name} — {s.players}/{s.maxPlayers}</li>)}</ul>
    </main>
  );
}

const root = document.getElementById("app");
if (!root) throw new Error("missing #app root element");
render(<App />, root);
