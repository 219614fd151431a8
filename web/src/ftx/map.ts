// The shared map of the FT8, WSPR and APRS tabs: one box moved into the
// active tab's map slot, one marker layer per kind, the home marker.
//
// Leaflet is bundled with the page, so the map works offline; only the
// OpenStreetMap tiles need the internet (without them the markers stand on a
// blank background). The markers are kept here too, so that what arrives
// before the map is first shown is drawn when it is created.

import type * as Leaflet from 'leaflet';
import iconRetinaUrl from 'leaflet/dist/images/marker-icon-2x.png';
import iconUrl from 'leaflet/dist/images/marker-icon.png';
import shadowUrl from 'leaflet/dist/images/marker-shadow.png';
import { byId } from '../core/dom';
import { log } from '../core/log';
import { tr } from '../core/tr';
import { escapeHtml } from './html';
import { type LatLon, getQth, toLocator } from './locator';

export type MapKind = 'aprs' | 'ft8' | 'wspr';
export const MAP_KINDS: readonly MapKind[] = ['aprs', 'ft8', 'wspr'];

interface Mark {
  lat: number;
  lon: number;
  label: string;
  popup: string;
  fresh: boolean;
  cls: string;
}

const marks: Record<MapKind, Map<string, Mark>> = { aprs: new Map(), ft8: new Map(), wspr: new Map() };

interface Drawn {
  L: typeof Leaflet;
  map: Leaflet.Map;
  layers: Record<MapKind, Leaflet.LayerGroup>;
  markers: Record<MapKind, Map<string, Leaflet.Marker>>;
  home: Leaflet.Marker | null;
}

let drawn: Drawn | null = null;
let creating: Promise<Drawn | null> | null = null;
let active: MapKind | null = null;

const DEFAULT_CENTRE: LatLon = { lat: 43, lon: 11 };

/** Shows the map in `kind`'s tab (the element "<kind>-map") with only that kind's markers. */
export function useMap(kind: MapKind): Promise<void> {
  active = kind;
  const box = byId('map-box');
  const slot = byId(`${kind}-map`);
  if (box && slot && box.parentElement !== slot) slot.append(box);
  creating ??= create();
  return creating.then((d) => {
    if (!d || active !== kind) return;
    for (const k of MAP_KINDS) {
      if (k === kind) d.layers[k].addTo(d.map);
      else d.layers[k].remove();
    }
    // The box has just become visible (or moved): let Leaflet measure it again.
    setTimeout(() => d.map.invalidateSize(), 150);
    mapFit(kind);
  });
}

async function create(): Promise<Drawn | null> {
  const box = byId('map-box');
  if (!box) return null;
  try {
    const L = await import('leaflet');
    const el = document.createElement('div');
    el.className = 'map-canvas';
    box.append(el);
    const at = getQth() ?? DEFAULT_CENTRE;
    const map = L.map(el, { center: [at.lat, at.lon], zoom: 4, zoomControl: true, worldCopyJump: true });
    // The library's own credit is a link, and following it would take the page away.
    map.attributionControl.setPrefix(false);
    L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', { maxZoom: 18, attribution: '© OpenStreetMap' }).addTo(map);
    const layers = { aprs: L.layerGroup(), ft8: L.layerGroup(), wspr: L.layerGroup() };
    drawn = { L, map, layers, markers: { aprs: new Map(), ft8: new Map(), wspr: new Map() }, home: null };
    for (const kind of MAP_KINDS) for (const key of marks[kind].keys()) draw(kind, key);
    drawQth();
    box.querySelector('.map-wait')?.remove();
    return drawn;
  } catch (e) {
    log('err', `${tr('Mappa non disponibile')}: ${e instanceof Error ? e.message : String(e)}`);
    creating = null;
    return null;
  }
}

function draw(kind: MapKind, key: string): void {
  const m = marks[kind].get(key);
  if (!drawn || !m) return;
  const { L } = drawn;
  const icon = L.divIcon({
    className: ['map-call', m.fresh ? 'fresh' : '', m.cls].filter(Boolean).join(' '),
    html: escapeHtml(m.label),
    // Sized by its text (see ftx.css), anchored at the top left corner.
    iconSize: undefined,
  });
  const old = drawn.markers[kind].get(key);
  if (old) {
    old.setLatLng([m.lat, m.lon]).setIcon(icon).setPopupContent(m.popup);
    return;
  }
  drawn.markers[kind].set(key, L.marker([m.lat, m.lon], { icon }).bindPopup(m.popup).addTo(drawn.layers[kind]));
}

/** Puts a label marker on `kind`'s layer, or moves and restyles the one under `key`. */
export function mapMark(kind: MapKind, key: string, lat: number, lon: number, label: string, popup: string, fresh: boolean, cls = ''): void {
  marks[kind].set(key, { lat, lon, label, popup, fresh, cls });
  draw(kind, key);
}

/** Empties `kind`'s layer. */
export function mapClear(kind: MapKind): void {
  marks[kind].clear();
  drawn?.markers[kind].clear();
  drawn?.layers[kind].clearLayers();
}

/** Fits the view to `kind`'s markers and home (30 px margin, at most zoom 8). */
export function mapFit(kind: MapKind): void {
  if (!drawn) return;
  const pts: [number, number][] = [...marks[kind].values()].map((m) => [m.lat, m.lon]);
  if (pts.length === 0) return;
  const home = getQth();
  if (home) pts.push([home.lat, home.lon]);
  drawn.map.fitBounds(drawn.L.latLngBounds(pts), { padding: [30, 30], maxZoom: 8 });
}

export function mapCenter(at: LatLon, zoom: number): void {
  drawn?.map.setView([at.lat, at.lon], zoom);
}

/** Draws (or moves, or removes) the home marker from the settings. */
export function drawQth(): void {
  if (!drawn) return;
  const { L } = drawn;
  const q = getQth();
  if (!q) {
    drawn.home?.remove();
    drawn.home = null;
    return;
  }
  const popup = `<b>${escapeHtml(tr('La mia stazione'))}</b><br>${toLocator(q.lat, q.lon)}`;
  if (drawn.home) {
    drawn.home.setLatLng([q.lat, q.lon]).setPopupContent(popup);
    return;
  }
  const icon = L.icon({ iconUrl, iconRetinaUrl, shadowUrl, iconSize: [25, 41], iconAnchor: [12, 41], popupAnchor: [1, -34], shadowSize: [41, 41] });
  drawn.home = L.marker([q.lat, q.lon], { icon, title: tr('La mia stazione'), zIndexOffset: 1000 }).bindPopup(popup).addTo(drawn.map);
}

/** Keys of the markers of each kind (for tests and the debug record). */
export function mapMarkers(): Record<MapKind, string[]> {
  return { aprs: [...marks.aprs.keys()], ft8: [...marks.ft8.keys()], wspr: [...marks.wspr.keys()] };
}

/** Centre and zoom of the map, or null before it exists. */
export function mapView(): { lat: number; lon: number; zoom: number } | null {
  if (!drawn) return null;
  const c = drawn.map.getCenter();
  return { lat: c.lat, lon: c.lng, zoom: drawn.map.getZoom() };
}
