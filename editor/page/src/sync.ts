// Following the server: /api/state by long polling, each new state shown
// in the waveform, the dialog, the progress display and the message boxes
// the server asks the page to show, and the offers of unsaved work.
import { ApiError, State, get, post } from "./api";
import { attempt, messageBox } from "./dialog/box";
import { Progress } from "./dialog/progress";
import { DialogView } from "./dialog/view";
import { keepIntended, stateAsked, wave, whenSettled } from "./docview";
import { mark } from "./marks";
import { offerRecovery } from "./recovery";
import { describe } from "./status";
import { activeDoc, page, refresh, runIdleJobs } from "./store";

const dialogView = new DialogView((text) => void messageBox({ title: "qwfx", text, buttons: ["OK"], kind: "error" }));
const progress = new Progress(() => void attempt(() => post("/api/cancel")));
/** The server's messages shown, each with what closes its box unanswered. */
const shownMessages = new Map<string, AbortController | null>();

/** Shows the server's new messages; closes the boxes of those answered elsewhere (another tab). */
function showMessages(s: State): void {
  const current = new Set(s.messages.map((m) => String(m.id)));
  for (const [key, closer] of shownMessages) if (closer && !current.has(key)) closer.abort();
  for (const m of s.messages) {
    const key = String(m.id);
    if (shownMessages.has(key)) continue;
    const closer = new AbortController();
    shownMessages.set(key, closer);
    const buttons = m.buttons.length ? m.buttons : ["OK"];
    void messageBox({ title: m.title, text: m.text, buttons, kind: m.kind, signal: closer.signal }).then((button) => {
      shownMessages.set(key, null);
      if (button) void attempt(() => post(`/api/messages/${encodeURIComponent(key)}/answer`, { button }));
    });
  }
}

/** A word about a command asked for while a run lasts: in the progress box and on the status line. */
export function runNotice(text: string): void {
  progress.note(text);
  describe(text);
}

/** Shows a state from the server (asked for at `asked`); whether it may be older than the page's answered requests. */
function applyState(s: State, asked: number): boolean {
  const prev = page.state;
  page.state = s;
  if (prev?.busy && !s.busy) mark("idle");
  if (prev && prev.version !== s.version) page.runPending = false;
  if (!prev) page.runPending = false;
  const d = activeDoc();
  const stale = keepIntended(d, asked);
  if (d && !d.markers.some((m) => m.id === wave.selectedMarker)) wave.selectedMarker = null;
  wave.setDoc(d);
  wave.settle();
  dialogView.sync(s.dialog ?? null);
  if (s.busy && !s.busy.dialog) {
    const name = s.busy.operation || "Working";
    progress.show(name, s.busy.caption || name, s.busy.percent, s.busy.timeLeft, !!s.busy.reading);
  } else progress.hide();
  refresh();
  showMessages(s);
  offerRecovery(s);
  runIdleJobs();
  return stale;
}

// Once every request is answered, a state asked for since then shows what
// the server holds, even when no change is left to end the long poll.
whenSettled(() => {
  const asked = stateAsked();
  get<State>("/api/state")
    .then((s) => {
      if (!page.stopped && (!page.state || s.version >= page.state.version)) applyState(s, asked);
    })
    .catch(() => undefined);
});

/** Follows the server's state until the page is stopped. */
export async function poll(): Promise<void> {
  let since: number | null = null;
  while (!page.stopped) {
    try {
      const asked = stateAsked();
      const s: State = await get<State>(since === null ? "/api/state" : `/api/state?since=${since}`);
      // A state that may be older than an answer: the next is asked for without waiting.
      since = applyState(s, asked) ? null : s.version;
    } catch (e) {
      if (page.stopped) return;
      if (e instanceof ApiError && (e.status === 401 || e.status === 403)) {
        describe("Not signed in: open the address that qwfx edit printed.");
      } else describe("Lost the connection to qwfx edit; trying again...");
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
}
