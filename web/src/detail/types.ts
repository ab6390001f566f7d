import type { InstalledApplicationDTO, SourceAppDTO } from "../api/types";

// The comment records that the source server answers through the service.
export interface CommentDTO {
  id: number;
  username?: string;
  createdAt?: string;
  body: string;
  canDelete?: boolean;
  replies?: CommentDTO[];
}

/** What most parts of the detail page show: the app and what of it is installed. */
export interface DetailPartProps {
  app: SourceAppDTO;
  installed?: InstalledApplicationDTO;
}
