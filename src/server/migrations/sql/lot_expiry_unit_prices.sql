-- Batch expiry dates and a selling price per conversion unit of a product.
ALTER TABLE inventory ADD COLUMN IF NOT EXISTS expires_at BIGINT;
ALTER TABLE opening_stocks ADD COLUMN IF NOT EXISTS expires_at BIGINT;
ALTER TABLE products ADD COLUMN IF NOT EXISTS has_expiry BOOLEAN NOT NULL DEFAULT FALSE;
ALTER TABLE product_units ADD COLUMN IF NOT EXISTS unit_price DOUBLE PRECISION NOT NULL DEFAULT 0;
