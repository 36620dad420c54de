"""The peers' functions, each mapped to its xelomisc counterpart, for their
own test suites (run_peer_suite.py)."""

import numpy as np

import xelomisc
import xelomisc.dask


def histogram(a, bins=10, range=None, density=None, weights=None):
    """numpy.histogram's signature (numpy 1.24)."""
    return xelomisc.histogram(a, bins=bins, range=range, weights=weights,
                              density=bool(density), closed="left")


def histogram_bin_edges(a, bins=10, range=None, weights=None):
    return xelomisc.histogram_bin_edges(a, bins=bins, range=range, weights=weights,
                                        closed="left")


def da_histogram(a, bins=None, range=None, normed=False, weights=None, density=None):
    """dask.array.histogram's signature."""
    return xelomisc.dask.histogram(a, bins=bins, range=range, normed=normed,
                                   weights=weights, density=density, closed="left")


def histogram1d(x, bins, range, weights=None):
    """fast_histogram.histogram1d: float64 counts, an integer bin count."""
    if np.ndim(bins) != 0:
        raise TypeError("bins should be an integer")
    x = np.asarray(x)
    if weights is not None:
        weights = np.asarray(weights)
    return xelomisc.histogram(x, bins=bins, range=range, weights=weights,
                              closed="left")[0].astype(np.float64)


def histogramdd(sample, bins, range, weights=None):
    """fast_histogram.histogramdd of one dimension only."""
    if len(sample) != 1 or np.ndim(sample[0]) == 0:
        raise NotImplementedError("xelomisc counts one dimension only")
    return histogram1d(sample[0], np.ravel(bins)[0] if np.ndim(bins) else bins,
                       tuple(range[0]), weights)


def histogram2d(*args, **kwargs):
    raise NotImplementedError("xelomisc counts one dimension only")
