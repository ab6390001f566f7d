// The readers of an app's comments and of an outdated mark's answer, as the source server relays
// them (read.ts says how an odd member is read).
import * as v from "valibot";
import type { CommentDTO } from "../detail/types";
import { answer, count, flag, id, listOf, text } from "./read";

// A reply is a comment of its own, with replies of its own.
const comment: v.GenericSchema<unknown, CommentDTO> = v.object({
  id,
  username: text,
  createdAt: text,
  body: text,
  canDelete: flag,
  replies: listOf(v.lazy(() => comment)),
});

const commentsAnswer = answer({ comments: listOf(comment) });

/** The answer of GET apps/{id}/comments: its comments with their replies. */
export const readComments = (body: unknown): CommentDTO[] => commentsAnswer(body).comments;

const markAnswer = answer({ outdatedMarks: count });

/** The answer of POST apps/{id}/outdated-marks: the source's count of marks, when it gives one. */
export const readOutdatedMarks = (body: unknown): number | undefined => markAnswer(body).outdatedMarks;
