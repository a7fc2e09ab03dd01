/** The application frame: the root every route of the page renders into. */
export function AppFrame() {
  return <main class="hcy-app-frame" data-hcy-frame="ready" />;
}
