import { useCallback, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { describeError, type ErrorDescription, errorText } from "../api/errorText";
import { syncAllCounts, syncAllSources, syncSource } from "../api/sources";
import { useFullLoad } from "../api/useSession";
import { useShell } from "../page/ShellContext";

export type SourceOpKind = "add" | "edit" | "delete" | "sync" | "syncAll";

export interface SourceOp {
  kind: SourceOpKind;
  sourceId?: number;
}

export interface RunOptions<T> {
  /** Runs once the operation has its turn, before the call. */
  onStart?: () => void;
  /** Runs once the call succeeded, before the shell's reload (close a dialog, show a notice). */
  onSuccess?: (value: T) => void;
  /** Reload the shell after a failed call too (a failed sync records its error on the source). */
  reloadOnFailure?: boolean;
}

export type RunSourceOp = <T>(op: SourceOp, call: () => Promise<T>, options?: RunOptions<T>) => Promise<T | undefined>;

/**
 * The latest sync's result, whichever control started it: a sync of all sources, told in the
 * Sources view's banner and in a notice with the same text, or a row's failed call.
 */
export type SyncOutcome =
  | { kind: "all"; tone: "success" | "warning" | "error"; text: string }
  | { kind: "row"; sourceId: number; failure: ErrorDescription };

interface OpsState {
  op: SourceOp | null;
  latest: SyncOutcome | undefined;
}

// One state for the whole page: the Sources view and the top bar start their operations here, so
// that only one runs at a time and only the latest sync's result is shown.
let state: OpsState = { op: null, latest: undefined };
// The notice of the latest sync of all sources, closed when the next sync starts.
let syncNotice: number | undefined;
const listeners = new Set<() => void>();

function set(next: Partial<OpsState>) {
  state = { ...state, ...next };
  listeners.forEach((l) => l());
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface SourceOps {
  /** The operation running, from whichever control; every other one waits. */
  op: SourceOp | null;
  latest: SyncOutcome | undefined;
  run: RunSourceOp;
  syncRow(sourceId: number): Promise<void>;
  syncAll(): Promise<void>;
}

/**
 * One source operation of the page at a time: the call, then the shell's silent full load; a
 * second operation asked for meanwhile is answered with a notice. A failed call is thrown to the
 * caller, which shows it in place; the syncs keep their result here.
 */
export function useSourceOps(): SourceOps {
  const { t } = useTranslation("sources");
  const shell = useShell();
  const fullLoad = useFullLoad();
  const current = useSyncExternalStore(subscribe, () => state);

  const run = useCallback<RunSourceOp>(
    async (next, call, options = {}) => {
      if (state.op !== null) {
        shell.notify.info(t("busy"));
        return undefined;
      }
      set({ op: next });
      options.onStart?.();
      try {
        let value;
        try {
          value = await call();
        } catch (err) {
          if (options.reloadOnFailure) await fullLoad();
          throw err;
        }
        options.onSuccess?.(value);
        await fullLoad();
        return value;
      } finally {
        set({ op: null });
      }
    },
    [fullLoad, shell, t],
  );

  // A new sync makes the last result stale: its banner, notice and row error go.
  const clearLatest = useCallback(() => {
    if (syncNotice !== undefined) shell.notify.dismiss(syncNotice);
    syncNotice = undefined;
    set({ latest: undefined });
  }, [shell]);

  const syncRow = useCallback(
    async (sourceId: number) => {
      try {
        await run({ kind: "sync", sourceId }, () => syncSource(sourceId), { onStart: clearLatest, reloadOnFailure: true });
      } catch (err) {
        set({ latest: { kind: "row", sourceId, failure: describeError(err, t, t("row.syncFailed")) } });
      }
    },
    [clearLatest, run, t],
  );

  const syncAll = useCallback(async () => {
    let latest: SyncOutcome;
    try {
      const answer = await run({ kind: "syncAll" }, syncAllSources, { onStart: clearLatest, reloadOnFailure: true });
      if (answer === undefined) return; // another operation runs
      const counts = syncAllCounts(answer);
      latest = { kind: "all", tone: counts.failed > 0 ? "warning" : "success", text: t("syncAllResult", counts) };
    } catch (err) {
      latest = { kind: "all", tone: "error", text: t("syncAllFailed", { error: errorText(err, t, t("common:errors.generic")) }) };
    }
    set({ latest });
    syncNotice = latest.tone === "success" ? shell.notify.success(latest.text) : shell.notify.error(latest.text);
  }, [clearLatest, run, shell, t]);

  return { op: current.op, latest: current.latest, run, syncRow, syncAll };
}
