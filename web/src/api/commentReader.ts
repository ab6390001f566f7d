// The readers of an app's comments and of an outdated mark's answer, as the source server relays
// them (read.ts says how an odd member is read).
import * as v from "valibot";
import type { CommentDTO } from "../detail/types";
import { REPLY_LEVELS } from "../rules/detail";
import { answer, count, flag, id, items, text } from "./read";

// A comment's own members; its replies are walked by readComments.
const comment = v.object({ id, username: text, createdAt: text, body: text, canDelete: flag });
const repliesOf = v.object({ replies: items });

const commentsAnswer = answer({ comments: items });

interface Pending {
  /** The entries still to read, in the source's order. */
  entries: unknown[];
  next: number;
  /** Where the comments read from them go. */
  into: CommentDTO[];
  level: number;
  /** The reply they answer, when they are read onto its level (below the last). */
  inReplyTo?: number;
}

/**
 * The answer of GET apps/{id}/comments: its comments with their replies, REPLY_LEVELS deep. This
 * is the one place where the levels stop: a reply below the last level is read onto it, after the
 * reply it answers, and names that reply (inReplyTo). The tree is walked with a list of its own,
 * not by recursion, so that no depth of the source's exhausts the page's stack; a comment whose id
 * an earlier one (comment or reply) has is left out, with its replies.
 */
export function readComments(body: unknown): CommentDTO[] {
  const comments: CommentDTO[] = [];
  const seen = new Set<number>();
  const stack: Pending[] = [{ entries: commentsAnswer(body).comments, next: 0, into: comments, level: 0 }];
  while (stack.length > 0) {
    const at = stack[stack.length - 1];
    if (at.next === at.entries.length) {
      stack.pop();
      continue;
    }
    const entry = at.entries[at.next++];
    const read = v.safeParse(comment, entry);
    if (!read.success || seen.has(read.output.id)) continue;
    seen.add(read.output.id);
    const c: CommentDTO = { ...read.output, replies: [] };
    if (at.inReplyTo !== undefined) c.inReplyTo = at.inReplyTo;
    at.into.push(c);
    const replies = v.parse(repliesOf, entry).replies;
    if (replies.length === 0) continue;
    // Below the last level, replies follow the one they answer on its own level.
    stack.push(
      at.level < REPLY_LEVELS
        ? { entries: replies, next: 0, into: c.replies, level: at.level + 1 }
        : { entries: replies, next: 0, into: at.into, level: at.level, inReplyTo: c.id },
    );
  }
  return comments;
}

const markAnswer = answer({ outdatedMarks: count });

/** The answer of POST apps/{id}/outdated-marks: the source's count of marks, when it gives one. */
export const readOutdatedMarks = (body: unknown): number | undefined => markAnswer(body).outdatedMarks;
