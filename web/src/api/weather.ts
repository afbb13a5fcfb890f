// The forecast of a place.
import { call } from '../bridge';

export interface Forecast {
  current?: Record<string, number>;
  hourly?: Record<string, number[] | undefined>;
  daily?: Record<string, (number | string)[] | undefined>;
  place?: string;
}

export const weather_api = {
  weather_forecast: (lat: number, lng: number) => call<Forecast>('weather_forecast', { lat, lng }),
};
