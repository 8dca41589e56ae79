// A small observable container: every change replaces the state object.
export class Store {
  constructor(initialState) {
    this.state = initialState;
    this.listeners = new Set();
  }

  getState() {
    return this.state;
  }

  setState(patch) {
    this.state = { ...this.state, ...patch };
    this.notifyListeners();
  }

  subscribe(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notifyListeners() {
    // Each listener gets the state current at the moment of its call: a listener may
    // itself change the state (nested notifications finish first).
    for (const listener of [...this.listeners]) {
      listener(this.state);
    }
  }

  select(selector) {
    return selector(this.state);
  }
}
