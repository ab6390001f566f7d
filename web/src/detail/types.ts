import type { InstalledApplicationDTO, SourceAppDTO } from "../api/types";

// A comment as the page reads it from the source server's answer (api/commentReader.ts).
export interface CommentDTO {
  id: number;
  username?: string;
  createdAt?: string;
  body?: string;
  canDelete?: boolean;
  replies: CommentDTO[];
  /**
   * The reply it answers, when it is listed beside that one rather than under it: a reply below
   * the last level that the page shows (api/commentReader.ts).
   */
  inReplyTo?: number;
}

/** What most parts of the detail page show: the app and what of it is installed. */
export interface DetailPartProps {
  app: SourceAppDTO;
  installed?: InstalledApplicationDTO;
}
