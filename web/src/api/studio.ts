// The workspace's commands gathered under one name, for screens written before the family modules
// (projects, companies, maps, weather, local users, storage): new code imports the family's own module.
import { companies_api } from './companies';
import { local_users_api } from './local_users';
import { maps_api } from './maps';
import { project_delete_api } from './project_delete';
import { projects_api } from './projects';
import { storage_api } from './storage';
import { weather_api } from './weather';

export * from './companies';
export * from './local_users';
export * from './maps';
export * from './project_delete';
export * from './projects';
export * from './storage';
export * from './weather';

export const studio = {
  ...projects_api,
  ...project_delete_api,
  ...companies_api,
  ...maps_api,
  ...weather_api,
  ...local_users_api,
  ...storage_api,
};
