// The page's parts find their elements in index.html through here: an element that is missing or
// of another kind is a fault of the page, and fails at once with a sentence naming it.

/** The first element under `root` that matches `selector`; throws unless it is a `kind`. */
export function findElement<Kind extends Element>(
  root: ParentNode,
  selector: string,
  kind: abstract new () => Kind,
): Kind {
  const element = root.querySelector(selector);
  if (element instanceof kind) return element;
  const found = element ? `a <${element.localName}>` : "nothing";
  throw new Error(`The page has no ${kind.name} matching "${selector}": it has ${found} there.`);
}

/** Every element under `root` that matches `selector`; throws unless each is a `kind`. */
export function findElements<Kind extends Element>(
  root: ParentNode,
  selector: string,
  kind: abstract new () => Kind,
): Kind[] {
  return [...root.querySelectorAll(selector)].map((element) => {
    if (element instanceof kind) return element;
    throw new Error(`The page has a <${element.localName}> matching "${selector}" where a ${kind.name} belongs.`);
  });
}
