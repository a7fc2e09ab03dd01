// Backend gateway: user actions, stored procedures, table reads, server functions, the home
// summary, the navigation record and the realtime doorbell.
export { userAction } from './userAction';
export type { ActionParams } from './userAction';
export { gateway, createGateway, type Gateway } from './client';
export { sbRpc } from './rpc';
export { commonHeaders } from './http';
export { useHomeState, fetchHomeState, storedHomeState, homeStateKey } from './homeState';
export type { HomeState } from './homeState';
export { recordNav, navPlatform } from './nav';
export { subscribe, ping } from './realtime';
export type { DoorbellListener } from './realtime';
