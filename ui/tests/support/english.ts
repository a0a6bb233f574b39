/** The unit tests speak English, as the page does when the window serves English texts. */
import MessageFormat from "@messageformat/core";

import english from "../../src/i18n/messages/en.json";
import { useCatalogue } from "../../src/i18n/i18n";

const format = new MessageFormat("en", { strict: true });
useCatalogue({
  locale: "en",
  messages: Object.fromEntries(Object.entries(english).map(([id, message]) => [id, format.compile(message) as (p: Record<string, string | number>) => string])),
});
