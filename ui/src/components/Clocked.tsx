/**
 * A text that follows the page's clock. Only this small node reads the clock, so a tick redraws
 * the words that change and never the view around them.
 */
import { useApp } from "./AppContext";

export function Clocked({ text }: { text: (now: number) => string }) {
  const { status } = useApp();
  return <>{text(status.now.value)}</>;
}
