/**
 * The action registry: components bind handlers to actions, anyone invokes an action. Handlers of
 * one action run in binding order; an action with no handler bound is silently ignored.
 */
import { useEffect, useRef } from 'react';
import type { ActionArg, ActionTrigger, TAction } from './actions';

export type ActionHandler<A extends TAction = TAction> = (arg: ActionArg<A>, trigger: ActionTrigger | undefined) => void;

const handlers = new Map<TAction, Array<ActionHandler<never>>>();

export function bindAction<A extends TAction>(action: A, handler: ActionHandler<A>): void {
  const list = handlers.get(action) ?? [];
  list.push(handler as ActionHandler<never>);
  handlers.set(action, list);
}

export function unbindAction<A extends TAction>(action: A, handler: ActionHandler<A>): void {
  const list = handlers.get(action);
  if (!list) return;
  const index = list.indexOf(handler as ActionHandler<never>);
  if (index >= 0) list.splice(index, 1);
  if (list.length === 0) handlers.delete(action);
}

/** Calls every handler bound to the action with (argument, trigger); a failing handler does not stop the others. */
export function invokeAction<A extends TAction>(action: A, ...rest: undefined extends ActionArg<A> ? [arg?: ActionArg<A>, trigger?: ActionTrigger] : [arg: ActionArg<A>, trigger?: ActionTrigger]): void {
  const list = handlers.get(action);
  if (!list) return;
  const [arg, trigger] = rest;
  for (const handler of [...list]) {
    try {
      (handler as ActionHandler<A>)(arg as ActionArg<A>, trigger);
    } catch (error) {
      console.error(`Action "${action}" failed:`, error);
    }
  }
}

export function hasActionHandler(action: TAction): boolean {
  return handlers.has(action);
}

/** Binds `handler` while `active` holds (a flag or a ref read at each call); the latest handler is always the one called. */
export function useActionHandler<A extends TAction>(action: A, handler: ActionHandler<A>, active: boolean | { readonly current: boolean } = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  const isRef = typeof active === 'object';
  const flag = isRef ? true : active;
  const activeRef = useRef(active);
  activeRef.current = active;
  useEffect(() => {
    if (!flag) return;
    const wrapper: ActionHandler<A> = (arg, trigger) => {
      const current = activeRef.current;
      if (typeof current === 'object' && !current.current) return;
      latest.current(arg, trigger);
    };
    bindAction(action, wrapper);
    return () => unbindAction(action, wrapper);
  }, [action, flag]);
}
