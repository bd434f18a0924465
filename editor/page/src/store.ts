// What the page holds of the server's state, and the one refresh that shows
// it: every part of the page registers how it shows the state, and
// refresh() runs them all.
import type { Doc, Plugin, State } from "./api";

export const page = {
  state: null as State | null,
  plugin: null as Plugin | null,
  /** A run was asked for and the server's state has not shown it yet. */
  runPending: false,
  /** The server has been quit: the page no longer follows it. */
  stopped: false,
  /** Positions in frames rather than clock time. */
  framesMode: false,
};

export function activeDoc(): Doc | null {
  const state = page.state;
  if (!state) return null;
  return state.documents.find((d) => d.id === state.active) ?? state.documents[0] ?? null;
}
export const busy = () => !!page.state?.busy || page.runPending;

const shows: ((d: Doc | null) => void)[] = [];
/** Registers a part of the page that shows the active document. */
export function onRefresh(show: (d: Doc | null) => void): void {
  shows.push(show);
}
/** Shows the current state in every part of the page. */
export function refresh(): void {
  const d = activeDoc();
  for (const show of shows) show(d);
}

const idleJobs = new Set<() => void>();
/** Runs job once no operation runs (asked for while one did); a job asked for again runs once. */
export function whenIdle(job: () => void): void {
  idleJobs.add(job);
}
/** Runs the jobs that waited for the run to end, once it has. */
export function runIdleJobs(): void {
  if (busy() || !idleJobs.size) return;
  const jobs = [...idleJobs];
  idleJobs.clear();
  for (const job of jobs) job();
}
