/** The mode and DATA flag before a transmission switched DATA on. */
export interface DataState {
  mode: number;
  data: boolean;
  /** The DATA flag was changed for the transmission. */
  changed: boolean;
}
