/**
 * Records exchanged with the native side, written by tools/typegen from the native record
 * tables: do not edit. Keys and types match the native JSON exactly.
 */

export type ServerSort = "players" | "name" | "newest" | "lastSeen";

export type ServerPlatform = "pc" | "xbox" | "psn";

export type HistoryRange = "sixHours" | "oneDay" | "threeDays" | "oneWeek" | "oneMonth" | "threeMonths" | "oneYear" | "all";

export interface DatasetMeta {
  warming: boolean;
  stale: boolean;
  snapshotAgeSeconds: number;
  lastCollectionAt: string | null;
  serverCount: number;
  onlineServerCount: number;
  offlineServerCount: number;
}

export interface ServerAnalytics {
  rank: number | null;
  overallScore: number | null;
  activityScore: number | null;
  reliabilityScore: number | null;
  confidence: number | null;
}

export interface ServerSummary {
  id: string;
  name: string;
  scenarioId: string;
  scenarioName: string;
  scenarioThumbnailUrl: string | null;
  gameVersion: string;
  official: boolean;
  passwordProtected: boolean;
  battlEye: boolean;
  crossPlay: boolean;
  players: number;
  maxPlayers: number;
  queue: number;
  queueMax: number;
  pingSiteId: string | null;
  region: string | null;
  platform: string | null;
  platforms: string[];
  modCount: number;
  online: boolean;
  firstSeen: string | null;
  lastSeen: string | null;
  analytics: ServerAnalytics | null;
  joinUrl: string | null;
}

export interface ServerActivity {
  peak24h: number;
  avg24h: number;
  median24h: number;
  low24h: number;
  peak7d: number;
  samples24h: number;
  trackingSince: string | null;
}

export interface ServerModSummary {
  count: number;
  knownSize: number;
  knownSizeText: string | null;
  unresolvedCount: number;
}

export interface ServerMod {
  id: string;
  name: string;
  version: string;
  size: number;
  sizeText: string | null;
  sizeKnown: boolean;
  modUrl: string | null;
}

export interface ServerDetail extends ServerSummary {
  present: boolean;
  hostType: string | null;
  joinable: boolean;
  host: string | null;
  port: number;
  fps: number;
  activity: ServerActivity | null;
  modSummary: ServerModSummary;
  mods: ServerMod[];
}

export interface ServerQuery {
  search: string;
  sort: ServerSort;
  region: string | null;
  platform: ServerPlatform | null;
  official: boolean | null;
  hasMods: boolean | null;
  battleye: boolean | null;
  locked: boolean | null;
  includeOffline: boolean;
  minPlayers: number;
  page: number;
  perPage: number;
}

export interface ServerListPage {
  servers: ServerSummary[];
  totalServers: number;
  totalPages: number;
  currentPage: number;
  filteredOut: number;
  dataset: DatasetMeta;
}

export interface PingSite {
  id: string;
  label: string;
  regionGroup: string;
  address: string | null;
}

export interface ServerHistoryPoint {
  t: number;
  avg: number;
  min: number;
  max: number;
  cap: number;
}

export interface ServerHistory {
  serverId: string;
  range: string;
  bucket: string;
  points: ServerHistoryPoint[];
}

export interface FleetNow {
  onlineServers: number;
  players: number;
  capacity: number;
  queue: number;
}

export interface ApiStatus {
  apiReachable: boolean;
  dataset: DatasetMeta | null;
  reportedStatus: string | null;
  note: string | null;
}

export interface PingSummary {
  bestMs: number;
  medianMs: number;
  received: number;
  sent: number;
}

export interface PingResult {
  summary?: PingSummary;
  unavailable?: string;
  message?: string;
}

export interface ModState {
  id: string;
  state: string;
  installedVersion: string | null;
}

export interface ModReadiness {
  available: boolean;
  unavailable?: string;
  message?: string;
  required: number;
  upToDate: number;
  outdated: number;
  missing: number;
  missingBytes: number;
  unresolvedMods: number;
  installedTotal: number;
  mods: ModState[];
}

export interface Settings {
  perPage: number;
  autoRefresh: boolean;
  refreshIntervalSecs: number;
  discordPresence: boolean;
}

export interface RecentServer {
  id: string;
  name: string;
  lastSeenAt: number;
}

export interface LaunchRecord {
  serverId: string;
  serverName: string;
  launchedAt: number;
  succeeded: boolean;
}

export interface LocalStateView {
  settings: Settings;
  favorites: string[];
  recents: RecentServer[];
  history: LaunchRecord[];
}

export interface InstallIdentity {
  id: string;
  machineDerived: boolean;
}

export interface CommandError {
  kind: string;
  message: string;
  retryAfterSecs?: number;
}

export type ColumnKey = "name" | "players" | "queue" | "ping" | "region" | "mods";

export type SortDirection = "asc" | "desc";

export type PageView = "browse" | "favorites" | "recent" | "settings";

export interface ColumnSort {
  key: ColumnKey;
  dir: SortDirection;
}

export interface RememberedView {
  query: ServerQuery;
  columnSort: ColumnSort | null;
  view: PageView;
}

export interface LastPage {
  query: ServerQuery;
  fetchedAt: number;
  page: ServerListPage;
}

export interface OpenedLink {
  serverId: string | null;
  message: string | null;
}

export interface StartState {
  view: RememberedView | null;
  lastPage: LastPage | null;
  link: OpenedLink | null;
}

export interface LanguageChoice {
  choice: string | null;
  desktop: string;
}

export interface ServerWatch {
  serverId: string;
  serverName: string;
  startedAt: number;
  endsAt: number;
  checkedAt: number | null;
}

export interface WatchList {
  watches: ServerWatch[];
}

export interface WatchEvent {
  watches: ServerWatch[];
  freed: ServerWatch | null;
}

export interface AlertJoin {
  serverId: string;
  serverName: string;
  error: string | null;
}

/** Bounds the native side applies to stored settings. */
export const SETTINGS_BOUNDS = { minPerPage: 10, maxPerPage: 500, minRefreshIntervalSecs: 15 } as const;
