import type { InstalledApplicationDTO, SourceAppDTO } from "../api/types";

// A comment as the page reads it from the source server's answer (api/commentReader.ts).
export interface CommentDTO {
  id: number;
  username?: string;
  createdAt?: string;
  body?: string;
  canDelete?: boolean;
  replies: CommentDTO[];
}

/** What most parts of the detail page show: the app and what of it is installed. */
export interface DetailPartProps {
  app: SourceAppDTO;
  installed?: InstalledApplicationDTO;
}
