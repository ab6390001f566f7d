import { useCallback, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFullLoad } from "../api/useSession";
import { useShell } from "../page/ShellContext";

export type SourceOpKind = "add" | "edit" | "delete" | "sync" | "syncAll";

export interface SourceOp {
  kind: SourceOpKind;
  sourceId?: number;
}

export interface RunOptions<T> {
  /** Runs once the call succeeded, before the shell's reload (close a dialog, show a notice). */
  onSuccess?: (value: T) => void;
  /** Reload the shell after a failed call too (a failed sync records its error on the source). */
  reloadOnFailure?: boolean;
}

export type RunSourceOp = <T>(op: SourceOp, call: () => Promise<T>, options?: RunOptions<T>) => Promise<T | undefined>;

/**
 * One operation of the Sources view at a time: the call, then the shell's silent full load; a
 * second operation asked for meanwhile is answered with a notice. A failed call is thrown to the
 * caller, which shows it in place.
 */
export function useSourceOps(): { op: SourceOp | null; run: RunSourceOp } {
  const { t } = useTranslation("sources");
  const shell = useShell();
  const fullLoad = useFullLoad();
  const [op, setOp] = useState<SourceOp | null>(null);
  const running = useRef(false);

  const run = useCallback<RunSourceOp>(
    async (next, call, options = {}) => {
      if (running.current) {
        shell.notify.info(t("busy"));
        return undefined;
      }
      running.current = true;
      setOp(next);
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
        running.current = false;
        setOp(null);
      }
    },
    [fullLoad, shell, t],
  );

  return { op, run };
}
