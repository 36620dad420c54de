// Types of the xelomisc ES module: a 1-D histogram of doubles, and the text
// reader of xelo-hist, compiled to WebAssembly.

/** What histogram() and a reader's finish() give. */
export interface HistogramResult {
  /** The count (or the real-weight sum) of each bin. */
  counts: number[];
  /** counts.length + 1 edges, never decreasing. */
  edges: number[];
  /** The weight of the values below edges[0] (or on it, with (a, b] bins). */
  below: number;
  /** The weight of the values above the last edge. */
  above: number;
  /** The weight of the NaN values (never in below, a bin or the summary). */
  nan: number;
  /** The weight of every value, NaN included. */
  total: number;
  /** The smallest value of non-zero weight (NaN left out). */
  min: number;
  /** The largest value of non-zero weight (NaN left out). */
  max: number;
  /** The weighted mean of the values (NaN left out). */
  mean: number;
}

/** A reader's result: also the weight of the missing fields. */
export interface ReaderResult extends HistogramResult {
  missing: number;
}

/** numpy's names of the rules that choose the bins from the data. */
export type BinRule =
  | 'auto' | 'fd' | 'doane' | 'scott' | 'stone' | 'rice' | 'sturges' | 'sqrt';

/** Which end of a bin is closed: (a, b] ('right') or numpy's [a, b) ('left'). */
export type Closed = 'right' | 'left';

export interface HistogramOptions {
  /** A bin count (10 by default), the edges, or one of numpy's rule names. */
  bins?: number | ArrayLike<number> | BinRule;
  /** [lo, hi]: equal bins over it, with a count or a rule name. */
  range?: readonly [number, number] | null;
  /** One weight per value: whole numbers count as integers, any other as reals. */
  weights?: ArrayLike<number> | null;
  closed?: Closed;
}

export interface ReaderOptions {
  /** The value column: its number (from 1) or its name in the header. */
  column?: number | string;
  /** The field delimiter of CSV ('\t' for tabs); none: blank-separated fields. */
  delimiter?: string;
  /** The first record is a header. */
  header?: boolean;
  /** The weight column, by number or name (whole numbers only). */
  weights?: number | string;
  bins?: number | ArrayLike<number> | BinRule;
  range?: readonly [number, number] | null;
  closed?: Closed;
  /** The missing-value tokens, comma-separated. */
  na?: string;
  /** The comment character ('' for none). */
  comment?: string;
}

/** Text read in pieces with xelo-hist's grammar. */
export interface Reader {
  /** The next piece of the text, cut anywhere. */
  push(chunk: string | Uint8Array): void;
  /** The end of the text: the histogram of the values read. */
  finish(): ReaderResult;
}

/** The library's version. */
export const version: string;

/** The histogram of values, with the Python package's layouts and rule. */
export function histogram(
  values: Float64Array | ArrayLike<number>,
  options?: HistogramOptions,
): HistogramResult;

/** A reader of text (CSV or blank-separated fields) that counts a column. */
export function reader(options?: ReaderOptions): Reader;
