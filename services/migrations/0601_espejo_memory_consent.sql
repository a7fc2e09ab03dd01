-- A conversation had while the member kept memory off is never learned into the memory note,
-- not even once memory is on again and the thread goes quiet.
ALTER TABLE espejo_hilos ADD COLUMN learnable INTEGER NOT NULL DEFAULT 1 CHECK (learnable IN (0, 1));
