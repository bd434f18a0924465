// Timing marks for the editor's benchmark (bench/editor.sh) and for tests:
// window.__qwfxMarks holds the performance.now() of the last time each named
// thing happened, and the durations of the latest draws. Costs a few stores.
// "asked" and "answered": the page's selection and cursor requests, every
// one answered when answered is the later.

export interface Marks {
  /** name -> performance.now() of its latest occurrence */
  at: Record<string, number>;
  /** the latest draws of the waveform (ms each), newest last, at most 600 */
  draws: number[];
  /** whole-view draws: the detail view had every tile it shows */
  complete: number;
}

const marks: Marks = { at: {}, draws: [], complete: 0 };
(window as unknown as { __qwfxMarks: Marks }).__qwfxMarks = marks;

export function mark(name: string): void {
  marks.at[name] = performance.now();
}

export function drawn(ms: number, complete: boolean): void {
  marks.draws.push(ms);
  if (marks.draws.length > 600) marks.draws.splice(0, marks.draws.length - 600);
  if (complete) {
    marks.complete++;
    mark("detailComplete");
  }
}
