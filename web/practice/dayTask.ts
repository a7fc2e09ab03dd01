// The parameters of `upsert_day_task`, shared by the flight plan and the chosen reality's bridge
// (which makes today's mission from a vision): the tag is empty for none and the primary flag
// is never set from the page.
export function dayTaskParams(
  id: string | null,
  title: string,
  day: string,
  pilar: string,
): Record<string, unknown> {
  return { p_id: id, p_title: title, p_task_date: day, p_pilar: pilar, p_is_primary: false };
}
