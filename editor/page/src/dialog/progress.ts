// The progress display of a running operation, with its Cancel button.
import { el } from "../dom";

export class Progress {
  readonly el: HTMLElement;
  private bar: HTMLElement;
  private fill: HTMLElement;
  private caption: HTMLElement;
  private percent: HTMLElement;
  private left: HTMLElement;
  private notice: HTMLElement;
  private cancel: HTMLButtonElement;
  private shade: HTMLElement;

  constructor(onCancel: () => void) {
    this.shade = el("div", "shade shade-light");
    this.el = el("div", "box progress");
    this.el.setAttribute("role", "dialog");
    this.el.setAttribute("aria-label", "Progress");
    const title = el("div", "box-title", "Working");
    this.caption = el("div", "progress-caption");
    this.bar = el("div", "progress-bar");
    this.bar.setAttribute("role", "progressbar");
    this.bar.setAttribute("aria-valuemin", "0");
    this.bar.setAttribute("aria-valuemax", "100");
    this.fill = el("div", "progress-fill");
    this.bar.appendChild(this.fill);
    const info = el("div", "progress-info");
    this.percent = el("span", "progress-percent");
    this.left = el("span", "progress-left");
    info.append(this.percent, this.left);
    this.notice = el("div", "progress-notice");
    this.notice.setAttribute("role", "status");
    const row = el("div", "box-buttons");
    this.cancel = el("button", "btn", "Cancel");
    this.cancel.type = "button";
    this.cancel.addEventListener("click", () => {
      this.cancel.disabled = true;
      onCancel();
    });
    row.appendChild(this.cancel);
    const body = el("div", "box-main progress-body");
    const col = el("div", "box-col");
    col.append(this.caption, this.bar, info, this.notice);
    body.appendChild(col);
    this.el.append(title, body, row);
    this.shade.appendChild(this.el);
  }

  /** docked: beside the waveform, which stays in reach (the reading of a document just opened). */
  show(operation: string, caption: string, percent: number, timeLeft: string | null, docked = false): void {
    this.shade.classList.toggle("shade-docked", docked);
    if (!this.shade.isConnected) {
      document.body.appendChild(this.shade);
      this.cancel.disabled = false;
      this.cancel.focus();
    }
    (this.el.firstChild as HTMLElement).textContent = operation;
    const p = Math.max(0, Math.min(100, Math.round(percent)));
    this.caption.textContent = caption;
    this.bar.setAttribute("aria-label", caption);
    this.bar.setAttribute("aria-valuenow", String(p));
    this.bar.setAttribute("aria-valuetext", `${p}%`);
    this.fill.style.width = `${p}%`;
    this.percent.textContent = `${p}%`;
    this.left.textContent = timeLeft ? `${timeLeft} left` : "";
  }

  /** A word about what waits for the run (a key pressed while it lasts). */
  note(text: string): void {
    this.notice.textContent = text;
  }

  hide(): void {
    this.shade.remove();
    this.notice.textContent = "";
  }
}
