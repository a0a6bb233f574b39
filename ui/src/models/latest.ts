/** How a request ended: its value, or what it failed with. */
export type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };

/**
 * A family of requests of which only the latest answer counts. Each call starts a request;
 * its answer comes back settled, or undefined when a newer request of the family has been
 * started meanwhile (the overtaken answer is dropped).
 */
export function latestWins() {
  let latest = 0;
  return async function <T>(request: () => Promise<T>): Promise<Settled<T> | undefined> {
    const mine = ++latest;
    try {
      const value = await request();
      return mine === latest ? { ok: true, value } : undefined;
    } catch (error) {
      return mine === latest ? { ok: false, error } : undefined;
    }
  };
}
