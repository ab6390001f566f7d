// The parts of the readers of what a source server relays. The service passes the source's
// bodies through as they are, so any member may have another type than the page expects: such a
// member is read as absent, a list that is not a list as empty, and an entry of a list that cannot
// be read at all (not an object, or without a usable id) is left out, so that the entries beside
// it still show. An entry whose id an earlier entry of the answer has is left out too (the first
// stays): the page keys its entries by id and acts on them with it. A reader never throws.
import * as v from "valibot";

/** A member that is absent when it has another type. */
export const orAbsent = <T extends v.GenericSchema>(schema: T) => v.fallback(v.optional(schema), undefined);

export const text = orAbsent(v.string());
export const flag = orAbsent(v.boolean());
/** A count of things: a whole number, 0 or more. */
export const count = orAbsent(v.pipe(v.number(), v.safeInteger(), v.minValue(0)));

/**
 * The id that the page keys an entry by and acts on it with (reply, delete, select): a whole
 * number, 0 or more. An entry without one is left out.
 */
export const id = v.pipe(v.number(), v.safeInteger(), v.minValue(0));

/** What a member that should be a list holds: its items, or none when it is no list. */
export const items = v.fallback(v.array(v.unknown()), (): unknown[] => []);

/**
 * A list of `entry`: empty when it is not a list; entries that `entry` cannot read, and those
 * whose id an earlier entry has, are left out.
 */
export function listOf<T extends { id: number }>(entry: v.GenericSchema<unknown, T>) {
  return v.fallback(
    v.pipe(
      items,
      v.transform((list) => {
        const seen = new Set<number>();
        return list.flatMap((item) => {
          const read = v.safeParse(entry, item);
          if (!read.success || seen.has(read.output.id)) return [];
          seen.add(read.output.id);
          return [read.output];
        });
      }),
    ),
    (): T[] => [],
  );
}

/**
 * The members of an answer by `members`; an answer that is not an object reads as one without
 * members.
 */
export function answer<const T extends v.ObjectEntries>(members: T) {
  const schema = v.object(members);
  // Every member of an answer may be absent, so the empty object reads.
  const read = v.fallback(schema, () => v.parse(schema, {}));
  return (body: unknown): v.InferOutput<typeof schema> => v.parse(read, body);
}
