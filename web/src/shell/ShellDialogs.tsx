import { lazy, memo, Suspense, useState } from "react";
import { useSources } from "../api/useSources";
import { appConfig } from "../config";
import { adsQuestionSource, requirementsKey, versionRequirements } from "../rules/announcements";

// Each is fetched the first time it has something to show.
const AnnouncementBanner = lazy(() => import("./dialogs/AnnouncementBanner"));
const MinVersionDialog = lazy(() => import("./dialogs/MinVersionDialog"));
const AdsDialog = lazy(() => import("./dialogs/AdsDialog"));

/** The sources' announcements, above the view: a banner in the page, covering nothing. */
export const Announcements = memo(function Announcements() {
  const { sources } = useSources();
  const hasAnnouncements = sources.some((s) => (s.announcements?.length ?? 0) > 0);
  return <Suspense fallback={null}>{hasAnnouncements && <AnnouncementBanner sources={sources} />}</Suspense>;
});

// The shell's own dialogs: the minimum client version, the ads question.
export const ShellDialogs = memo(function ShellDialogs() {
  const { sources } = useSources();
  const [closedRequirements, setClosedRequirements] = useState<string>();

  const requirements = versionRequirements(sources, appConfig.appVersion);
  const key = requirementsKey(requirements);
  const showRequirements = requirements.length > 0 && closedRequirements !== key;
  const adsSource = showRequirements ? undefined : adsQuestionSource(sources);

  // One boundary each, so that fetching one does not hide another.
  return (
    <>
      <Suspense fallback={null}>
        {showRequirements && (
          <MinVersionDialog
            requirements={requirements}
            appVersion={appConfig.appVersion}
            onClose={() => setClosedRequirements(key)}
          />
        )}
      </Suspense>
      <Suspense fallback={null}>{adsSource && <AdsDialog key={adsSource.id} source={adsSource} />}</Suspense>
    </>
  );
});
